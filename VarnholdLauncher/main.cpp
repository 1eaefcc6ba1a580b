#include "VarnholdLauncher/app.h"

int main(int argc, char **argv)
{
    return vh::VarnholdLauncherApp::run(argc, argv);
}
