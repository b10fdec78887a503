#include "core/Model.h"

#include "Model.h"
#include "engine/Net.h"
#include "host/Run.h"

#include <FL/Fl.H>
#include <vector>
