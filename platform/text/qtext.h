// Conversions between the system's GBK strings and Qt strings, used where
// text meets a widget.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "platform/text/text.h"

namespace text {

inline QString ToQ(std::string_view gbk) {
  std::string u = GbkToUtf8(gbk);
  return QString::fromUtf8(u.data(), static_cast<qsizetype>(u.size()));
}

inline std::string FromQ(const QString& s) {
  QByteArray u = s.toUtf8();
  return Utf8ToGbk(std::string_view(u.constData(), static_cast<size_t>(u.size())));
}

}  // namespace text
