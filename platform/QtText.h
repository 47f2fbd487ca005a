#pragma once
// GBK text at the edge of the widgets: QString in, GBK bytes out.
#include <QString>
#include <string>
#include <string_view>

namespace yoxa {

QString GbkToQString(std::string_view gbk);
std::string QStringToGbk(const QString& text);

}  // namespace yoxa
