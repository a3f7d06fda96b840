/*
 * Implements the value combo box. Device values go to the delayer, which later calls setValueShown
 * to select the matching item without emitting valueChanged. A user activation notifies the
 * delayer and emits the item's index or user data. Two properties pick index or user data
 * separately for matching incoming values and for sending.
 */
#include "mirelcombobox.h"

#include <QSignalBlocker>

// The delayer is parented to the box and shows values through setValueShown, so a delayed device
// value takes the same non-emitting path.
MirelComboBox::MirelComboBox(QWidget* parent)
    : QComboBox(parent),
      ConnectionSpecificationParameterWidgetInterface(
          this, {QStringLiteral("2valueChanged(QVariant)"),
                 QStringLiteral("1setValue(QVariant,QDateTime,mirel::VelicRequestError)"),
                 QStringLiteral("1parameterStateChanged(MirelObjectParameterStates::State)")}),
      WidgetBasicActionsForParameterStatesInterface(this),
      _delayer(new MirelValueDelayer(this, [this](const QVariant& value) { setValueShown(value); })) {
    // A read-only switch cannot be operated.
    readOnlyActions = WidgetBasicActions::DISABLE;
    // Only a choice of the user counts: filling the list or showing a device value does not.
    connect(this, qOverload<int>(&QComboBox::activated), this, &MirelComboBox::_currentIndexChangedSlot);
}

QString MirelComboBox::documentationText() const {
    if (!documentationInfoText().isEmpty())
        return documentationInfoText();
    QString text = parameterDescription();
    // Produces lines such as "Sending: Index", "Receive: UserData", then one line per item, e.g. 0
    // "Off" [0].
    text += _send_index ? QStringLiteral("Sending: Index\n") : QStringLiteral("Sending: UserData\n");
    text += _receive_index ? QStringLiteral("Receive: Index\n") : QStringLiteral("Receive: UserData\n");
    text += QStringLiteral("    Index \"ItemText\" [UserData]");
    for (int i = 0; i < count(); ++i)
        text += QStringLiteral("\n%1 \"%2\" [%3]").arg(i).arg(itemText(i), itemData(i).toString());
    return text;
}

void MirelComboBox::setValue(QVariant value, QDateTime, mirel::VelicRequestError error) {
    // Only the error code reaches the delayer; the timestamp is ignored.
    _delayer->deviceValue(QVariant::fromValue(value), error.code);
}

void MirelComboBox::setValueShown(QVariant value) {
    {
        // Blocked so that selecting a device value emits none of the box's own signals; an
        // unmatched value gives -1 and clears the selection.
        const QSignalBlocker blocker(this);
        setCurrentIndex(indexFor(value));
    }
    emit valueShownChanged(value);
}

int MirelComboBox::indexFor(const QVariant& value) const {
    // In index mode the value must convert to an int within range: with 3 items, "2" gives 2,
    // while "5" or "x" gives -1.
    if (_receive_index) {
        bool ok = false;
        const int index = value.toInt(&ok);
        return ok && index >= 0 && index < count() ? index : -1;
    }
    // Otherwise the first item whose user data is equal, or has the same string form, wins: data 1
    // matches "1".
    for (int i = 0; i < count(); ++i) {
        const QVariant data = itemData(i);
        if (data == value || (data.canConvert<QString>() && value.canConvert<QString>() &&
                              data.toString() == value.toString()))
            return i;
    }
    return -1;
}

void MirelComboBox::_currentIndexChangedSlot(int index) {
    // activated can carry -1; it is ignored so that no empty value is sent.
    if (index < 0)
        return;
    // The delayer learns of the user's choice before anything is emitted.
    _delayer->userChanged();
    const QVariant value = _send_index ? QVariant(index) : itemData(index);
    emit valueChanged(value);
    emit valueShownChanged(value);
}

void MirelComboBox::resetInitialState() {
    // Drops any device value the delayer holds, then selects the stored index without emitting;
    // the default -1 clears the selection.
    _delayer->forgetDeviceValue();
    const QSignalBlocker blocker(this);
    setCurrentIndex(_initial);
}

void MirelComboBox::setCurrentAsInitialState() { _initial = currentIndex(); }
