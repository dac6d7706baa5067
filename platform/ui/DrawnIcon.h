// Icons drawn by code rather than kept as pictures. Asked for at a device pixel ratio (by a button or a toolbar on a
// high-density screen), such an icon is drawn at that ratio, so it is as sharp there as at 1.
//
// Main thread only, as every icon.
#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>
#include <functional>

class QPainter;

// An icon of size points whose picture draw paints, in points, on a transparent image of format (the painter scaled
// to the ratio asked for). The disabled and selected looks are the style's, as for a picture.
QIcon DrawnIcon(QSize size, std::function<void(QPainter&)> draw,
                QImage::Format format = QImage::Format_ARGB32_Premultiplied);
