// A module for tst_runtimemodule: one function to be found by its name.
#include <QtGlobal>

extern "C" Q_DECL_EXPORT int mw_test_answer()
{
    return 42;
}
