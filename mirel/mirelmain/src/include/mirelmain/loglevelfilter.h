#pragma once

#include "logmessagefilter.h"

namespace mirel {

// Accepts records at `level` or above.
class LogLevelFilter : public LogMessageFilter {
public:
    explicit LogLevelFilter(int level);
    QString name() const override;
    bool accept(LogMessage& message) override;
    virtual void setLevel(int level);
    int level() const { return _level; }

private:
    int _level;
};

} // namespace mirel
