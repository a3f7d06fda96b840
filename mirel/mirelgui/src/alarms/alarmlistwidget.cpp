/*
 * Shows the AlarmMonitor's entries as rows of a tree list and lets the user acknowledge the
 * selected rows or all of them. The constructor builds the list and two buttons. It wires
 * "Acknowledge all" straight to the monitor and rebuilds the list whenever the monitor emits
 * entriesChanged. reload recreates every row from the monitor, so the widget keeps no alarm state
 * of its own. Acknowledging goes back through the monitor, whose entriesChanged signal then runs
 * reload.
 */
#include "alarmlistwidget.h"

#include "alarmmonitor.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mirel {

AlarmListWidget::AlarmListWidget(AlarmMonitor* monitor, QWidget* parent)
    : QWidget(parent), _monitor(monitor), _list(new QTreeWidget(this)),
      _acknowledge(new QPushButton(QStringLiteral("Acknowledge"), this)),
      _acknowledge_all(new QPushButton(QStringLiteral("Acknowledge all"), this)) {
    setObjectName(QStringLiteral("AlarmList"));
    _list->setObjectName(QStringLiteral("AlarmListView"));
    _list->setHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Left range at"), QStringLiteral("Value"),
                            QStringLiteral("State")});
    _list->setRootIsDecorated(false);
    _list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    _list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(_acknowledge);
    buttons->addWidget(_acknowledge_all);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(_list, 1);
    layout->addLayout(buttons);
    connect(_acknowledge, &QPushButton::clicked, this, &AlarmListWidget::acknowledgeSelected);
    connect(_acknowledge_all, &QPushButton::clicked, monitor, &AlarmMonitor::acknowledgeAll);
    connect(monitor, &AlarmMonitor::entriesChanged, this, &AlarmListWidget::reload);
    // Fills the list with entries the monitor already holds before this widget exists.
    reload();
}

void AlarmListWidget::reload() {
    _list->clear();
    // _monitor is a QPointer, so it reads null once the monitor is destroyed, and the list then
    // stays empty.
    if (!_monitor)
        return;
    for (const AlarmMonitor::Entry& e : _monitor->entries()) {
        auto* item = new QTreeWidgetItem(_list);
        item->setText(0, e.path);
        item->setText(1, e.left_at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
        item->setText(2, QString::number(e.value, 'g', 7));
        item->setText(3, e.active ? QStringLiteral("outside") : QStringLiteral("back in range"));
        // Only rows still outside their range get a red state column.
        if (e.active)
            item->setForeground(3, QColor(0xc0, 0x00, 0x00));
    }
    // With no rows, both buttons are disabled.
    _acknowledge->setEnabled(_list->topLevelItemCount() > 0);
    _acknowledge_all->setEnabled(_list->topLevelItemCount() > 0);
}

void AlarmListWidget::acknowledgeSelected() {
    if (!_monitor)
        return;
    // Paths are gathered first because each acknowledge can emit entriesChanged, which runs reload
    // and clears the list, deleting the selected items mid-loop.
    QStringList paths;
    for (QTreeWidgetItem* item : _list->selectedItems())
        paths << item->text(0);
    for (const QString& path : paths)
        _monitor->acknowledge(path);
}

} // namespace mirel
