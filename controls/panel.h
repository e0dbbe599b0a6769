#pragma once

#include <QFrame>

namespace controls {

// A panel in the button-face colour: a sunken single border (a client edge
// two pixels deep), inside it a raised bevel two pixels wide and a border of
// one pixel. Child controls go on client(), whose origin is the area inside
// the border, so their places are given as the layout gives them.
class Panel : public QFrame {
    Q_OBJECT
public:
    static constexpr int EdgeWidth = 2;
    static constexpr int BevelWidth = 2;
    static constexpr int BorderWidth = 1;

    explicit Panel(QWidget* parent = nullptr);
    QWidget* client() const { return m_client; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_client;
};

} // namespace controls
