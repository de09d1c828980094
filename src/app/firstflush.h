#pragma once

#include <functional>

class QWidget;

// Runs what once, right after widget has first been painted and handed to
// the screen: at the end of the event in whose handling Qt painted it and
// flushed its window's backing store (the first expose of its window, or an
// update request). The start-up's benchmark times a window so, the client's
// and its yardstick's alike.
void afterFirstFlush(QWidget* widget, std::function<void()> what);
