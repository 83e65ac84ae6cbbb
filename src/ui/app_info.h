#pragma once
// How the product names itself (shared with the scan engine's reports).

#include "scan/product.h"
