#pragma once

#include <QPixmap>
#include <QProxyStyle>

// The client's widget style: Fusion, with the frame of a group box drawn from
// a picture read once at start the cheap way. Fusion reads that PNG from its
// resources at every paint through the image reader, which first loads every
// image-format plug-in (GIF, ICO, JPEG, SVG and the Qt Svg library behind it)
// to ask each whether it reads the file: a few milliseconds and a megabyte of
// the start-up, for a picture that is a PNG. The frame is drawn where Fusion
// draws it, to the pixel.
class AppStyle : public QProxyStyle {
public:
    // Over the given Fusion style, which it takes over (the program's start
    // hands it the application's own, so that no second one is made).
    explicit AppStyle(QStyle* fusion);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    // Read at the first group box.
    const QPixmap& groupBoxFrame() const;
    mutable QPixmap m_groupBoxFrame;
    mutable bool m_frameRead = false;
};
