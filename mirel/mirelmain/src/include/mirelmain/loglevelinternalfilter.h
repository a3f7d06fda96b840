#pragma once

#include "logmessagefilter.h"

namespace mirel {

// Lets every user-facing record through; internal ones only at `level` or above.
class LogLevelInternalFilter : public LogMessageFilter {
public:
    explicit LogLevelInternalFilter(int level);
    QString name() const override;
    bool accept(LogMessage& message) override;

private:
    int _level;
};

} // namespace mirel
