#pragma once
// The program's icon: the logo in every size the build made of it (cmake/QvrIcons.cmake),
// built into the program as Qt resources.

#include <QIcon>

namespace qvr {

QIcon app_icon();

}  // namespace qvr
