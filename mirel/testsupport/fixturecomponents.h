#pragma once

#include <mirelmain/defaultguicomponent.h>
#include <mirelmain/guicomponentfactory.h>
#include <mirelmain/logmessage.h>

#include <QStringList>

// A component that writes "<id>:<what>" into a shared journal for each job
// it runs, its refusals and its destruction.
class FixtureComponent : public mirel::DefaultGuiComponent {
    Q_OBJECT
public:
    FixtureComponent(int id, QStringList* journal, QObject* parent, Jobs jobs = AllJobs)
        : DefaultGuiComponent(nullptr, parent, jobs), _id(id), _journal(journal) {}
    ~FixtureComponent() override { note("deleted"); }

    bool canSetup(bool report) override { return allowed("setup", report); }
    bool canClose(bool report) override { return allowed("close", report); }
    void setup() override { note("setup"); }
    void process() override { note("process"); }
    void close() override { note("close"); }

    // Jobs whose check fails, logging an Error when asked to report.
    QStringList refused;

private:
    bool allowed(const QString& job, bool report) {
        if (!refused.contains(job))
            return true;
        if (report)
            mirel::LogMessage(mirel::LogMessage::Error).setTitle(QString("%1 refuses %2").arg(_id).arg(job)).dispatch();
        return false;
    }
    void note(const QString& what) {
        if (_journal)
            _journal->append(QString("%1:%2").arg(_id).arg(what));
    }

    int _id;
    QStringList* _journal;
};

// A factory of fixture components for the given ids.
class FixtureFactory : public mirel::GuiComponentFactory {
    Q_OBJECT
public:
    FixtureFactory(QList<int> ids, QStringList* journal) : GuiComponentFactory(nullptr), _ids(ids), _journal(journal) {}

    QList<int> componentIds() override { return _ids; }
    mirel::GuiComponent* createComponent(int id) override {
        created.append(id);
        return new FixtureComponent(id, _journal, this);
    }

    QList<int> created;

private:
    QList<int> _ids;
    QStringList* _journal;
};
