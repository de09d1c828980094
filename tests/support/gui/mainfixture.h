#pragma once

// What a test of the windows needs to stand where a logged-in student
// stands: the core's fixture (academyfixture.h) and the login window's own
// step that applies a branch's server profile.

#include "academyfixture.h"

#include "core/transfer/mainftpsession.h"
#include "gui/login/loginwindow.h"

namespace mainfixture {

using academyfixture::academyDeployment;
using academyfixture::env;
using academyfixture::setStudent;
using academyfixture::TestHome;

// Points a database connection and the main window's FTP session at the
// profile of a branch, as a login does: the login window's own step, and
// the academy code that the login takes from the branch chosen.
inline void applyProfile(Database& db, MainFtpSession* ftp, int branch)
{
    LoginWindow::applyServerProfile(&db, ftp, branch);
    loginContext().academyCode = QString::number(branch);
}

} // namespace mainfixture
