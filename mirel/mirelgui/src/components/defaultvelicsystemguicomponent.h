#pragma once

#include <mirelmain/defaultguicomponent.h>

#include <QPointer>

namespace mirel {

class VelicSystem;

// Id 4: creates the device system, publishes it as system 0 of the pool and
// builds its object tree from the model description (":/device.xml"). On
// "close" it withdraws and deletes the system.
class DefaultVelicSystemGuiComponent : public DefaultGuiComponent {
    Q_OBJECT
public:
    DefaultVelicSystemGuiComponent(ResourcePool* pool, QObject* parent = nullptr);

    bool canSetup(bool report) override;
    bool canClose(bool report) override;
    void setup() override;
    void close() override;

    void setModelFilePath(const QString& path) { _model_file_path = path; }
    QString modelFilePath() const { return _model_file_path; }
    VelicSystem* system() const;

protected:
    // The system this component makes; a product returns its own class.
    virtual VelicSystem* createVelicSystem();

private:
    void loadModel();

    QString _model_file_path = QStringLiteral(":/device.xml");
    QPointer<VelicSystem> _system;
};

} // namespace mirel
