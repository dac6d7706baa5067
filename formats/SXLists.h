#include "engine/SXLists.h"
