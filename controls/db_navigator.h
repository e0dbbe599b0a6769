#pragma once

#include "data/dataset.h"

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <array>

namespace controls {

// The record navigator: ten buttons that move through and edit the dataset
// of a data source. Each button's operation runs first (delete only after
// DeleteConfirmation agrees); then click() tells which button was pressed,
// also when the deletion was declined. An operation that fails shows its
// error and raises no click. Buttons are enabled as far as their operation
// makes sense in the dataset's state.
class DBNavigator : public QWidget {
    Q_OBJECT
public:
    enum class Button { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh };
    Q_ENUM(Button)
    static constexpr int ButtonCount = 10;

    explicit DBNavigator(QWidget* parent = nullptr);

    void setDataSource(data::DataSource* source);
    data::DataSource* dataSource() const { return m_source; }

    QToolButton* button(Button b) const { return m_buttons[static_cast<int>(b)]; }
    // Presses a button as the user would (nothing happens while it is disabled).
    void press(Button b);

signals:
    void click(controls::DBNavigator::Button button);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void run(Button b);
    void updateButtons();
    void layoutButtons();

    QPointer<data::DataSource> m_source;
    std::array<QToolButton*, ButtonCount> m_buttons{};
    QVector<QMetaObject::Connection> m_links;
};

} // namespace controls
