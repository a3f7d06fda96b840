#pragma once

#include <QPointer>
#include <QWidget>

class QPushButton;
class QTreeWidget;

namespace mirel {

class AlarmMonitor;

// The "Alarms" list: each parameter that left its range, since when, with
// which value, and whether it is still outside; acknowledging removes it.
class AlarmListWidget : public QWidget {
    Q_OBJECT
public:
    explicit AlarmListWidget(AlarmMonitor* monitor, QWidget* parent = nullptr);
    QTreeWidget* list() const { return _list; }

public slots:
    void reload();
    void acknowledgeSelected();

private:
    QPointer<AlarmMonitor> _monitor;
    QTreeWidget* _list;
    QPushButton* _acknowledge;
    QPushButton* _acknowledge_all;
};

} // namespace mirel
