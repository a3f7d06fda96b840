/*
 * Builds a form with one input per command argument: a checkbox, spin box, double spin box or line
 * edit, chosen by the argument's type and prefilled from `defaults` by position. `values()` reads
 * them back in the same order. `_types` and `_inputs` are appended together, so each input is cast
 * by its recorded type.
 */
#include "genericcommandargumentswidget.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>

#include <limits>

namespace mirel {

GenericCommandArgumentsWidget::GenericCommandArgumentsWidget(const VelicCommandArguments& arguments,
                                                             const QVariantList& defaults, QWidget* parent)
    : QWidget(parent) {
    auto* form = new QFormLayout(this);
    for (int i = 0; i < arguments.size(); ++i) {
        // When `defaults` is shorter, `value(i)` gives an invalid QVariant, so the input starts at
        // false, 0, 0.0 or empty.
        const QVariant initial = defaults.value(i);
        QWidget* input = nullptr;
        switch (arguments[i].second) {
        case VelicValueType::Bool: {
            auto* box = new QCheckBox(this);
            box->setChecked(initial.toBool());
            input = box;
            break;
        }
        case VelicValueType::Integer: {
            auto* box = new QSpinBox(this);
            box->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
            box->setValue(initial.toInt());
            input = box;
            break;
        }
        case VelicValueType::Real: {
            auto* box = new QDoubleSpinBox(this);
            box->setRange(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
            // The spin box rounds to five decimals, so a default of 0.123456 is shown and returned
            // as 0.12346.
            box->setDecimals(5);
            box->setValue(initial.toDouble());
            input = box;
            break;
        }
        case VelicValueType::String: {
            auto* edit = new QLineEdit(initial.toString(), this);
            input = edit;
            break;
        }
        // Arguments of any other type get no row and no entry in `values()`, which then has fewer
        // entries than `arguments`.
        default: continue;
        }
        input->setObjectName(QStringLiteral("argument_%1").arg(arguments[i].first));
        form->addRow(arguments[i].first, input);
        _types.append(arguments[i].second);
        _inputs.append(input);
    }
}

QVariantList GenericCommandArgumentsWidget::values() const {
    QVariantList list;
    for (int i = 0; i < _inputs.size(); ++i) {
        switch (_types[i]) {
        case VelicValueType::Bool: list.append(static_cast<QCheckBox*>(_inputs[i])->isChecked()); break;
        case VelicValueType::Integer: list.append(static_cast<QSpinBox*>(_inputs[i])->value()); break;
        case VelicValueType::Real: list.append(static_cast<QDoubleSpinBox*>(_inputs[i])->value()); break;
        // Only String inputs reach this branch, since the constructor adds no other types.
        default: list.append(static_cast<QLineEdit*>(_inputs[i])->text()); break;
        }
    }
    return list;
}

} // namespace mirel
