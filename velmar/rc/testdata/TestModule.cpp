// The code of the loaders' test modules: none is needed, the resources are the point.
extern "C" int VelmarTestModuleEntry() { return 0; }
