#include "binding/linkstatelook.h"

#include <QAbstractSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyle>
#include <QWidget>

namespace mirel {

namespace {
// Where the look keeps what it replaced, on the widget itself.
const char* const kSavedToolTip = "_linkLookToolTip";
const char* const kSavedText = "_linkLookText";

// The text fields that show a value: a label or line edit itself, or the
// editor of each spin box (a slider group holds one).
QList<QWidget*> valueFields(QWidget* widget) {
    QList<QWidget*> fields;
    if (qobject_cast<QLabel*>(widget) || qobject_cast<QLineEdit*>(widget)) {
        fields.append(widget);
        return fields;
    }
    QList<QAbstractSpinBox*> boxes = widget->findChildren<QAbstractSpinBox*>();
    if (auto* box = qobject_cast<QAbstractSpinBox*>(widget))
        boxes.prepend(box);
    for (QAbstractSpinBox* box : boxes) {
        if (auto* edit = box->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly))
            fields.append(edit);
    }
    return fields;
}

QString textOf(QWidget* field) {
    if (auto* label = qobject_cast<QLabel*>(field))
        return label->text();
    return static_cast<QLineEdit*>(field)->text();
}

// Sets the text without any signal: a spin box must not take it for input,
// and nobody must take it for a value.
void setTextOf(QWidget* field, const QString& text) {
    const QSignalBlocker blocker(field);
    if (auto* label = qobject_cast<QLabel*>(field))
        label->setText(text);
    else
        static_cast<QLineEdit*>(field)->setText(text);
}

void repolish(QWidget* widget) {
    QStyle* style = widget->style();
    style->unpolish(widget);
    style->polish(widget);
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        child->style()->unpolish(child);
        child->style()->polish(child);
    }
    widget->update();
}
} // namespace

QString LinkStateLook::placeholder() { return QString(QChar(0x2014)); }

QString LinkStateLook::toolTipText(const QDateTime& since) {
    if (!since.isValid())
        return QStringLiteral("no connection");
    return QStringLiteral("no connection since %1").arg(since.toString(QStringLiteral("HH:mm:ss")));
}

bool LinkStateLook::isNoLink(const QWidget* widget) { return widget && widget->property(Property).toBool(); }

bool LinkStateLook::follows(const QWidget* widget) {
    const QVariant opt = widget->property(OptProperty);
    return !opt.isValid() || opt.toBool();
}

void LinkStateLook::apply(QWidget* widget, bool no_link, const QDateTime& since) {
    if (!widget)
        return;
    const bool was = isNoLink(widget);
    if (no_link) {
        if (!was) {
            widget->setProperty(kSavedToolTip, widget->toolTip());
            for (QWidget* field : valueFields(widget)) {
                field->setProperty(kSavedText, textOf(field));
                setTextOf(field, placeholder());
            }
            widget->setProperty(Property, true);
            repolish(widget);
        }
        widget->setToolTip(toolTipText(since));
        return;
    }
    if (!was)
        return;
    widget->setToolTip(widget->property(kSavedToolTip).toString());
    widget->setProperty(kSavedToolTip, QVariant());
    for (QWidget* field : valueFields(widget)) {
        // A value that came meanwhile stays; only the placeholder goes.
        if (textOf(field) == placeholder())
            setTextOf(field, field->property(kSavedText).toString());
        field->setProperty(kSavedText, QVariant());
    }
    widget->setProperty(Property, false);
    repolish(widget);
}

} // namespace mirel
