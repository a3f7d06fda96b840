#include "linkstatelook.h"

#include "restyle.h"

#include <QAbstractSpinBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QWidget>

namespace mirel {

namespace {
// Where the look keeps what it replaced, on the widget itself.
const char* const kSavedToolTip = "_linkLookToolTip";
const char* const kSavedText = "_linkLookText";

// The text fields whose text is the value: a label or a line edit.
QWidget* valueField(QWidget* widget) {
    if (qobject_cast<QLabel*>(widget) || qobject_cast<QLineEdit*>(widget))
        return widget;
    return nullptr;
}

// The editors of the spin boxes of `widget` (a slider group holds one): a
// spin box rewrites its own text whenever it likes (shown, restyled), so the
// placeholder lies over it instead of in it.
QList<QLineEdit*> spinBoxEditors(QWidget* widget) {
    QList<QAbstractSpinBox*> boxes = widget->findChildren<QAbstractSpinBox*>();
    if (auto* box = qobject_cast<QAbstractSpinBox*>(widget))
        boxes.prepend(box);
    QList<QLineEdit*> editors;
    for (QAbstractSpinBox* box : boxes) {
        if (auto* edit = box->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly))
            editors.append(edit);
    }
    return editors;
}

// The placeholder over an editor, following its size.
class Overlay : public QLabel {
public:
    explicit Overlay(QLineEdit* editor) : QLabel(LinkStateLook::placeholder(), editor) {
        setObjectName(QString::fromLatin1(LinkStateLook::OverlayName));
        setProperty(LinkStateLook::Property, true);
        setAlignment(editor->alignment() | Qt::AlignVCenter);
        // Opaque, so the spin box's own text does not show through (the
        // style sheet may give it a look of its own).
        setAutoFillBackground(true);
        QPalette look = palette();
        look.setColor(QPalette::Window, editor->palette().color(QPalette::Base));
        setPalette(look);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(editor->rect());
        editor->installEventFilter(this);
        show();
        raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(static_cast<QWidget*>(watched)->rect());
        return false;
    }
};

QString textOf(QWidget* field) {
    if (auto* label = qobject_cast<QLabel*>(field))
        return label->text();
    return static_cast<QLineEdit*>(field)->text();
}

// Sets the text without any signal: nobody must take it for a value.
void setTextOf(QWidget* field, const QString& text) {
    const QSignalBlocker blocker(field);
    if (auto* label = qobject_cast<QLabel*>(field))
        label->setText(text);
    else
        static_cast<QLineEdit*>(field)->setText(text);
}

void repolish(QWidget* widget) {
    restyle(widget);
    for (QWidget* child : widget->findChildren<QWidget*>())
        restyle(child);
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
            if (QWidget* field = valueField(widget)) {
                field->setProperty(kSavedText, textOf(field));
                setTextOf(field, placeholder());
            }
            for (QLineEdit* editor : spinBoxEditors(widget)) {
                if (!editor->findChild<Overlay*>(QString::fromLatin1(OverlayName), Qt::FindDirectChildrenOnly))
                    new Overlay(editor);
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
    if (QWidget* field = valueField(widget)) {
        // A value that came meanwhile stays; only the placeholder goes.
        if (textOf(field) == placeholder())
            setTextOf(field, field->property(kSavedText).toString());
        field->setProperty(kSavedText, QVariant());
    }
    for (QLineEdit* editor : spinBoxEditors(widget))
        delete editor->findChild<Overlay*>(QString::fromLatin1(OverlayName), Qt::FindDirectChildrenOnly);
    widget->setProperty(Property, false);
    repolish(widget);
}

} // namespace mirel
