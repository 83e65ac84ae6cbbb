#pragma once
// Text conversions between the UTF-8 core and Qt.

#include <QString>
#include <string>

namespace qvr {

inline QString qstr(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace qvr
