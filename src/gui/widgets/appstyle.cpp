#include "gui/widgets/appstyle.h"

#include <qdrawutil.h>
#include <QGroupBox>
#include <QImageReader>
#include <QPainter>
#include <QStyleOption>

namespace {

// Fusion's frame picture and where it puts it: below the title line (the
// taller of the font and the check indicator) and a small margin, or at the
// margin alone for a box with neither title nor check box.
const char kFramePicture[] = ":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png";
constexpr int kFrameTopMargin = 3;
constexpr int kFrameBorder = 6;

} // namespace

AppStyle::AppStyle(QStyle* fusion) : QProxyStyle(fusion) {}

const QPixmap& AppStyle::groupBoxFrame() const
{
    if (!m_frameRead) {
        m_frameRead = true;
        // Read as what it is, so that no plug-in is asked.
        QImageReader reader(QString::fromLatin1(kFramePicture), "png");
        reader.setAutoDetectImageFormat(false);
        m_groupBoxFrame = QPixmap::fromImage(reader.read());
    }
    return m_groupBoxFrame;
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const
{
    if (element != PE_FrameGroupBox || groupBoxFrame().isNull()) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const auto* box = qobject_cast<const QGroupBox*>(widget);
    int top = kFrameTopMargin;
    if (!box || box->isCheckable() || !box->title().isEmpty())
        top += qMax(pixelMetric(PM_ExclusiveIndicatorHeight, option, widget), option->fontMetrics.height());
    const QMargins border(kFrameBorder, kFrameBorder, kFrameBorder, kFrameBorder);
    qDrawBorderPixmap(painter, option->rect.adjusted(0, top, 0, 0), border, groupBoxFrame());
}
