// The run itself: the patch job with the installer's failure banner.
#include "installer/installer.h"
#include "patch/patch_job.h"

int installer_run_job(Stream* log, ProgressSink* progress) {
    return run_patch_job(log, failure_banner, progress);
}
