#pragma once
// Text conversions between the UTF-8 core and Qt.

#include <QString>
#include <string_view>

namespace qvr {

inline QString qstr(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

}  // namespace qvr
