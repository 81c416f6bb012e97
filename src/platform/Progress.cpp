#include "Progress.h"

namespace {

class Silent final : public Progress
{
public:
    void start(const QString&) override { }
    void advance(double) override { }
    void finish() override { }
};

Progress* installed = nullptr;

} // namespace

Progress& Progress::instance()
{
    static Silent silent;
    return installed ? *installed : silent;
}

void Progress::install(Progress* progress)
{
    installed = progress;
}
