#pragma once

// What a test of the windows needs to stand where a logged-in student
// stands: the core's fixture (academyfixture.h) and the login window's own
// step that applies a branch's server profile.

#include "academyfixture.h"

#include "core/transfer/mainftpsession.h"
#include "core/usecases/corethread.h"
#include "gui/login/loginwindow.h"

namespace mainfixture {

using academyfixture::academyDeployment;
using academyfixture::env;
using academyfixture::setStudent;
using academyfixture::TestHome;

// Points the core's database and the main window's FTP session at the
// profile of a branch, as a login does: the login window's own step, and
// the academy code that the login takes from the branch chosen.
inline void applyProfile(CoreThread& core, MainFtpSession* ftp, int branch)
{
    LoginWindow::applyServerProfile(&core, ftp, branch);
    loginContext().academyCode = QString::number(branch);
}

} // namespace mainfixture
