#pragma once

#include <velictypes.h>

#include <QList>
#include <QPair>
#include <QVariant>
#include <QWidget>

class QFormLayout;

namespace mirel {

// One input row per command argument, labelled with its name: a check box
// for booleans, a spin box over the whole 32-bit range for integers, a
// double spin box (5 decimals) for reals and a line edit for text.
// Arguments of other types get no row.
class GenericCommandArgumentsWidget : public QWidget {
    Q_OBJECT
public:
    // `arguments`: (name, type) pairs in order; `defaults` the initial values.
    GenericCommandArgumentsWidget(const mirel::VelicCommandArguments& arguments,
                                  const QVariantList& defaults = QVariantList(), QWidget* parent = nullptr);

    // The entered values in argument order (rows without input are left out).
    QVariantList values() const;
    QWidget* inputAt(int index) const { return _inputs.value(index); }
    int rowCount() const { return _inputs.size(); }

private:
    QList<VelicValueType> _types;
    QList<QWidget*> _inputs;
};

} // namespace mirel
