#pragma once
// A platform header that includes the scan engine: the layer check must refuse it.
#include "scan/engine.h"
