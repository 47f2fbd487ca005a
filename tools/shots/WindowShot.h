#pragma once
// How the demo and shot programs write a picture of a window for a person to
// look at: one header, as the programs are built from the rooms they show.
#include <QApplication>
#include <QString>
#include <QWidget>
#include <iostream>

namespace yoxa::shots {

// Serves the events the window has queued (its layout and paints) that many
// times, then writes its picture to the PNG file and names the file with the
// picture's size on the standard output; a picture that cannot be written is
// told on the error output under the program's name, and false returned.
inline bool SaveWindowShot(QWidget& window, const QString& file, const char* program, int eventPasses) {
  for (int i = 0; i < eventPasses; ++i) QApplication::processEvents();
  if (!window.grab().save(file, "PNG")) {
    std::cerr << program << ": cannot write " << file.toStdString() << "\n";
    return false;
  }
  std::cout << file.toStdString() << " (" << window.width() << " x " << window.height() << ")\n";
  return true;
}

// The picture's file in the output folder: "<folder>/<name>.png".
inline QString ShotFile(const QString& folder, const char* name) {
  return folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
}

}  // namespace yoxa::shots
