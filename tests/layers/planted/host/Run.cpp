#include "Run.h"
#include "Model.h"

#include <FL/Fl.H>
