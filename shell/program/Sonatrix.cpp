// The program: the process entry with the program's own main window.
#include "engine/Fourier.h"
#include "shell/MainForm.h"
#include "shell/startup/Startup.h"

#include <memory>

namespace {

class ProgramFactory : public MainWindowFactory {
public:
    std::unique_ptr<QWidget> CreateMainWindow(StartupRequest& requests) override
    {
        auto form = std::make_unique<TMainForm>(requests);
        form->show();
        return form;
    }
};

} // namespace

int main(int argc, char** argv)
{
    // The program's runs read the plans earlier runs measured and measure the sizes they transform for later ones; the
    // measuring runs in this program started again, which ends here.
    Fourier::KeepMeasuredPlans(argc, argv);
    ProgramFactory factory;
    return SonatrixMain(argc, argv, factory);
}
