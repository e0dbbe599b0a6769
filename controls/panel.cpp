/*
 * Draws a bordered panel: the frame paints a two-line sunken edge, and a child widget inset by
 * EdgeWidth fills with the button colour and paints its own raised bevel BevelWidth lines deep.
 * The child follows every resize of the panel.
 */
#include "panel.h"

#include <QPainter>

namespace controls {

namespace {

// Light on the top and left, dark on the bottom and right: raised; swapped:
// sunken.
void drawBevel(QPainter& p, QRect r, int width, const QColor& topLeft, const QColor& bottomRight) {
    // Each pass draws one ring, then moves every side in by a pixel, so width passes give a bevel
    // width pixels deep.
    for (int i = 0; i < width; ++i) {
        p.setPen(topLeft);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(bottomRight);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        r.adjust(1, 1, -1, -1);
    }
}

class PanelClient : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Light on the top and left and dark on the bottom and right makes the client look raised.
        drawBevel(p, rect(), Panel::BevelWidth, palette().color(QPalette::Light),
                  palette().color(QPalette::Dark));
    }
};

} // namespace

Panel::Panel(QWidget* parent) : QFrame(parent), m_client(new PanelClient(this)) {
    setFrameStyle(QFrame::NoFrame);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    m_client->setBackgroundRole(QPalette::Button);
    m_client->setAutoFillBackground(true);
    // Only placed here; its size is set in resizeEvent.
    m_client->move(EdgeWidth, EdgeWidth);
}

void Panel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // Inset by EdgeWidth on every side, which keeps the edge lines painted by paintEvent visible
    // around the client.
    m_client->setGeometry(rect().adjusted(EdgeWidth, EdgeWidth, -EdgeWidth, -EdgeWidth));
}

void Panel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    QRect r = rect();
    // A client edge: a dark outer line over a darker inner one.
    p.setPen(pal.color(QPalette::Mid));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    r.adjust(1, 1, -1, -1);
    p.setPen(pal.color(QPalette::Shadow));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(pal.color(QPalette::Midlight));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

} // namespace controls
