#pragma once

#include <mirelmain/logmessage.h>
#include <mirelmain/logmessagedispatcher.h>
#include <mirelmain/logmessagehandler.h>

#include <QList>
#include <QStringList>

// Keeps every record it receives, for tests to inspect.
class RecordingHandler : public mirel::LogMessageHandler {
public:
    // `sink`, when given, gets a copy of each record too and may outlive the handler.
    explicit RecordingHandler(QList<mirel::LogMessage>* sink = nullptr) : _sink(sink) {}
    void processMessage(mirel::LogMessage& message) override {
        records.append(message);
        if (_sink)
            _sink->append(message);
    }

    QStringList titles() const {
        QStringList list;
        for (const mirel::LogMessage& record : records)
            list.append(record.title());
        return list;
    }
    QStringList messages() const {
        QStringList list;
        for (const mirel::LogMessage& record : records)
            list.append(record.message());
        return list;
    }

    QList<mirel::LogMessage> records;

private:
    QList<mirel::LogMessage>* _sink;
};

// A process-wide dispatcher for the lifetime of a test: records everything,
// ends nothing on a fatal error.
class RecordingDispatcher {
public:
    RecordingDispatcher() : handler(new RecordingHandler) {
        mirel::LogMessageDispatcher::createInstance();
        mirel::LogMessageDispatcher::instance()->setFatalErrorAction(mirel::LogMessageDispatcher::DoNothing);
        mirel::LogMessageDispatcher::instance()->addHandler(handler);
    }
    ~RecordingDispatcher() { mirel::LogMessageDispatcher::destroyInstance(); }
    RecordingDispatcher(const RecordingDispatcher&) = delete;
    RecordingDispatcher& operator=(const RecordingDispatcher&) = delete;

    RecordingHandler* handler; // owned by the dispatcher
};
