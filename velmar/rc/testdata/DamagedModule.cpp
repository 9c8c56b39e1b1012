// A module whose resource section claims more than it holds.
__attribute__((section(".velmar.res"), used, aligned(8))) static const unsigned char velmarResources[24] = {
    'V', 'R', 'E', 'S', 1, 0, 0, 0, 200, 0, 0, 0, 0, 1, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0};
extern "C" int VelmarTestModuleEntry() { return 0; }
