#pragma once

#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

namespace mirel {

// What a device-aware widget binds to, as it describes itself to the widget
// integration (MirelObjectIntegrationHandler). Built by the widget from its
// properties each time it is asked.
class ConnectionSpecification {
public:
    enum Type { PARAMETER = 0, COMMAND = 1, EDITOR = 2 };

    explicit ConnectionSpecification(int type) : type(type) {}
    virtual ~ConnectionSpecification() = default;

    // A specification with false is skipped unless integration is forced.
    bool autoConnect = true;
    int type;
};

class ConnectionSpecificationVelic : public ConnectionSpecification {
public:
    using ConnectionSpecification::ConnectionSpecification;

    // The device object's name; "none" (any case) binds nothing.
    QString objectName = QStringLiteral("none");
    // Members of the widget offered for the binding, in Qt's signature
    // notation with the leading code: "2valueChanged(bool)" (a signal),
    // "1setValue(bool,QDateTime,mirel::VelicRequestError)" (a slot).
    QStringList signatures;
};

class MonitoringSpecification {
public:
    virtual ~MonitoringSpecification() = default;

    bool monitoringRequired = true;
    // -1: 300 ms.
    int monitoringInterval = -1;
    // -1.0: 0.0, every change.
    double monitoringThreshold = -1.0;

    int effectiveInterval() const { return monitoringInterval > 0 ? monitoringInterval : 300; }
    double effectiveThreshold() const { return monitoringThreshold >= 0 ? monitoringThreshold : 0.0; }
};

class ParameterConnectionSpecification : public ConnectionSpecificationVelic, public MonitoringSpecification {
public:
    ParameterConnectionSpecification() : ConnectionSpecificationVelic(PARAMETER) {}
};

// Where the arguments of a command executed by the integration come from.
class GenericCommandExecutionArgumentsSource {
    Q_GADGET
public:
    enum ArgumentsSource {
        NONE = 0,
        // The sender's dynamic properties "CommandArgument0", "CommandArgument1", ...
        SENDER_PROPERTIES = 1,
        // The user, in the generic arguments dialog.
        USER_DIALOG = 2
    };
    Q_ENUM(ArgumentsSource)
};

class CommandConnectionSpecification : public ConnectionSpecificationVelic {
public:
    CommandConnectionSpecification() : ConnectionSpecificationVelic(COMMAND) {}

    QString askBeforeExecute;
    QString lockDialogText;
    QString resultMessageError;
    QString resultMessageWarning;
    QString resultMessageSuccess;
    bool showSuccessResultValue = false;
    GenericCommandExecutionArgumentsSource::ArgumentsSource argumentsSource = GenericCommandExecutionArgumentsSource::NONE;
    int reserved = 0;
};

// The script editor: the four commands it works with and the file filter
// of its import and export.
class MirelEditorConnectionSpecification : public ConnectionSpecification {
public:
    MirelEditorConnectionSpecification() : ConnectionSpecification(EDITOR) {}

    QString readCommand;
    QString writeCommand;
    QString startCommand;
    QString stopCommand;
    QString fileFilter;
};

using ConnectionSpecs = QList<QSharedPointer<ConnectionSpecification>>;

} // namespace mirel

Q_DECLARE_METATYPE(mirel::ConnectionSpecs)
