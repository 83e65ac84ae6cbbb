#pragma once
// How the product names itself (shared with the scan engine's reports).

#include "base/product.h"
