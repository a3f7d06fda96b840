/*
 * Implements two page controllers. MicroMoverPageController fills a read-only table with one
 * column per micro-mover position and one row per counter command, and colours the column of the
 * unit's current position. SuperuserPageController moves the unit by writing the stepper position
 * parameter synchronously, either once per button or back and forth on a timer. Both controllers
 * test the link through the velic system found in the resource pool. A refresh holds the builder's
 * rebuilds until its loop ends, and both controllers guard themselves with QPointer because
 * blocking calls may delete their page.
 */
#include "micromoverpagecontroller.h"

#include "ui_micromoverpage.h"
#include "ui_superuserpage.h"

#include <components/basedevicecontrolbuilder.h>
#include <mirelmain/busycursor.h>

#include <resourcepoolvelic.h>
#include <veliccommand.h>
#include <velictypedparameters.h>

#include <QCoreApplication>
#include <QSignalBlocker>
#include <QTableWidget>

namespace {
const QColor kHighlight(Qt::yellow);

// A null pool or a pool without a velic system counts as disconnected.
bool systemConnected(mirel::ResourcePool* pool) {
    mirel::VelicSystem* system = pool ? mirel::velicSystem(pool) : nullptr;
    return system && system->isConnected();
}
} // namespace

MicroMoverPageController::MicroMoverPageController(mirel::BaseDeviceControlBuilder* builder, QWidget* page,
                                                   mirel::VelicIntParameter* stepper_pos,
                                                   const QList<QPointer<mirel::VelicCommand>>& commands, bool unlocked)
    : QObject(page), _builder(builder), _ui(std::make_unique<Ui::MicroMoverPage>()), _commands(commands),
      _unlocked(unlocked) {
    _ui->setupUi(page);
    QTableWidget* table = _ui->_MicroMoverTableWidget;
    const QStringList titles = {QStringLiteral("Spot Runtime [h]"), QStringLiteral("Laser Starts"),
                                QStringLiteral("Errors")};
    table->setColumnCount(Positions);
    table->setRowCount(rows());
    // With two rows, mid drops the "Errors" title.
    table->setVerticalHeaderLabels(titles.mid(0, rows()));
    // Columns are the unit's positions, counted from 0.
    QStringList columns;
    for (int position = 0; position < Positions; ++position)
        columns.append(QString::number(position));
    table->setHorizontalHeaderLabels(columns);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(_ui->_RefreshToggleButton, &QPushButton::pressed, this, &MicroMoverPageController::refresh);
    // Without a stepper parameter, no column is highlighted on its own.
    if (stepper_pos)
        connect(stepper_pos, qOverload<int>(&mirel::VelicIntParameter::valueChanged), this,
                &MicroMoverPageController::positionChanged, Qt::UniqueConnection);
    _ui->_RefreshProgressBar->setRange(0, Positions);
    _ui->_RefreshProgressBar->hide();
}

MicroMoverPageController::~MicroMoverPageController() = default;

QTableWidget* MicroMoverPageController::table() const { return _ui->_MicroMoverTableWidget; }

bool MicroMoverPageController::isConnected() const { return _builder && systemConnected(_builder->pool()); }

void MicroMoverPageController::refresh() {
    // The button is disabled during a refresh, but processEvents below could still deliver a
    // queued press. The flag stops a second, nested refresh.
    if (_refreshing || !isConnected()) return;
    // The blocking calls and the event processing below may close the
    // window, and with it this page.
    QPointer<MicroMoverPageController> self(this);
    QPointer<mirel::BaseDeviceControlBuilder> builder = _builder;
    _refreshing = true;
    // Holding rebuilds keeps a rebuild from deleting the table while the loop still writes to it.
    builder->holdRebuilds(); // the table stays until the loop is done with it
    auto busy = std::make_unique<mirel::BusyCursor>();
    _ui->_RefreshToggleButton->setEnabled(false);
    _ui->_RefreshProgressBar->reset();
    _ui->_RefreshProgressBar->show();
    // Each command takes the position as its argument, so every cell costs one blocking request.
    // Two rows give 106 requests, three give 159.
    for (int position = 0; position < Positions && self; ++position) {
        for (int row = 0; row < rows(); ++row) {
            // A missing command, an error code below zero or an invalid result leaves this text in
            // the cell.
            QString text = QStringLiteral("<ReadError>");
            if (_commands.value(row)) {
                mirel::VelicRequestError error;
                const QVariant result = _commands[row]->execSync(QVariant(position), &error);
                if (error.code >= 0 && result.isValid()) text = QString::number(result.toInt());
            }
            // The blocking request may have closed the window and deleted this controller.
            if (!self) break;
            _ui->_MicroMoverTableWidget->setItem(row, position, new QTableWidgetItem(text));
        }
        if (!self) break;
        _ui->_RefreshProgressBar->setValue(position);
        // Lets the table and the progress bar paint between columns. Input and closing are also
        // handled here.
        QCoreApplication::processEvents();
    }
    // The cursor is restored before any held rebuild runs.
    busy.reset();
    if (!self) return;
    _refreshing = false;
    // A rebuild asked for meanwhile runs now and deletes this page.
    if ((builder && builder->releaseRebuilds()) || !self) return;
    // After a refresh, the view centres on the highlighted column, or on column 0 when none is
    // highlighted.
    const int column = _highlighted_column >= 0 ? _highlighted_column : 0;
    if (QTableWidgetItem* item = _ui->_MicroMoverTableWidget->item(0, column))
        _ui->_MicroMoverTableWidget->scrollToItem(item, QAbstractItemView::PositionAtCenter);
    // The refresh replaced every item with an unhighlighted one. Resetting the column to -1 gets
    // past positionChanged's equality check, so the colour is painted again on the new items.
    if (_highlighted_column >= 0) {
        const int p = std::exchange(_highlighted_column, -1);
        positionChanged(p);
    }
    _ui->_RefreshProgressBar->hide();
    _ui->_RefreshToggleButton->setEnabled(true);
}

void MicroMoverPageController::positionChanged(int position) {
    if (position == _highlighted_column) return;
    // Negative positions and positions of 53 or more are ignored.
    if (position < 0 || position >= Positions) return; // a position the table does not have
    QTableWidget* table = _ui->_MicroMoverTableWidget;
    if (_highlighted_column >= 0) {
        for (int row = 0; row < rows(); ++row) {
            if (QTableWidgetItem* item = table->item(row, _highlighted_column)) item->setBackground(QBrush());
        }
    }
    for (int row = 0; row < rows(); ++row) {
        QTableWidgetItem* item = table->item(row, position);
        // Before the first refresh, the cells have no items, so empty ones are made to carry the
        // colour.
        if (!item) {
            item = new QTableWidgetItem;
            table->setItem(row, position, item);
        }
        item->setBackground(kHighlight);
    }
    _highlighted_column = position;
}

SuperuserPageController::SuperuserPageController(mirel::ResourcePool* pool, QWidget* page,
                                                 mirel::VelicIntParameter* stepper_pos, int sweep_interval)
    : QObject(page), _pool(pool), _ui(std::make_unique<Ui::SuperuserPage>()), _stepper_pos(stepper_pos) {
    _ui->setupUi(page);
    // The interval is in milliseconds, one move per timeout.
    _sweep_timer.setInterval(sweep_interval);
    connect(&_sweep_timer, &QTimer::timeout, this, &SuperuserPageController::sweepTimedOut);
    connect(_ui->_FirstButton, &QPushButton::clicked, this, &SuperuserPageController::gotoFirst);
    connect(_ui->_MiddleButton, &QPushButton::clicked, this, &SuperuserPageController::gotoMiddle);
    connect(_ui->_LastButton, &QPushButton::clicked, this, &SuperuserPageController::gotoLast);
    connect(_ui->_SweepButton, &QPushButton::toggled, this, &SuperuserPageController::sweepToggled);
    connect(_ui->_GotoPositionButton, &QPushButton::clicked, this, &SuperuserPageController::gotoEnteredPosition);
    connect(_ui->_FiveStepsButton, &QPushButton::clicked, this, &SuperuserPageController::makeFiveSteps);
}

SuperuserPageController::~SuperuserPageController() { _sweep_timer.stop(); }

bool SuperuserPageController::isConnected() const { return systemConnected(_pool); }

void SuperuserPageController::stopSweep() {
    _sweep_timer.stop();
    // The blocker keeps unchecking the button from calling sweepToggled again.
    const QSignalBlocker blocker(_ui->_SweepButton);
    _ui->_SweepButton->setChecked(false);
}

void SuperuserPageController::writePosition(int position) {
    // Without a stepper parameter, every move does nothing.
    if (!_stepper_pos) return;
    mirel::BusyCursor busy;
    _stepper_pos->setValueSync(position);
}

void SuperuserPageController::gotoFirst() { writePosition(0); }
// Position 26 is the middle of 0 to 52.
void SuperuserPageController::gotoMiddle() { writePosition(26); }
void SuperuserPageController::gotoLast() { writePosition(MicroMoverPageController::Positions - 1); }

void SuperuserPageController::gotoEnteredPosition() {
    // The spin box counts from 1.
    writePosition(_ui->_GotoPositionSpinbox->value() - 1);
}

void SuperuserPageController::makeFiveSteps() {
    if (!_stepper_pos) return;
    mirel::BusyCursor busy;
    mirel::VelicRequestError error;
    const int position = _stepper_pos->readTypedValue(&error);
    // The move happens only if the read succeeded and the target is still a valid position. From
    // 47 it goes to 52; from 48 the target would be 53, so the unit stays.
    if (error.code >= 0 && position + 5 < MicroMoverPageController::Positions) _stepper_pos->setValueSync(position + 5);
}

void SuperuserPageController::sweepToggled(bool on) {
    if (!on) {
        _sweep_timer.stop();
        return;
    }
    // Started first: a rebuild during the blocking first move deletes the
    // page, and the timer with it.
    _sweep_timer.start();
    sweepTimedOut();
}

void SuperuserPageController::sweepTimedOut() {
    // On a lost link, the sweep ends and its button shows released.
    if (!isConnected()) {
        stopSweep();
        return;
    }
    // The direction flips on each timeout. The first move goes to 52, the next to 0, and so on.
    const int target = _sweep_direction ? 0 : MicroMoverPageController::Positions - 1;
    _sweep_direction = !_sweep_direction;
    writePosition(target); // last: it may delete this page
}
