// Everything a Velmar program calls: the window system and the base services.
#pragma once

#include "velmar/types.h"
#include "velmar/win.h"
#include "velmar/dos.h"
#include "velmar/prf.h"
#include "velmar/gpi.h"
#include "velmar/help.h"
