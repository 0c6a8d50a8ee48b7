#include "savedscans/saved_scan_read_failure.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"

namespace bh {

namespace {

std::string DamagedScanText(const std::string& fileName) {
    return fileName + " is damaged or not a saved scan of this program.";
}

} // namespace

std::string DescribeSavedScanReadFailure(const std::string& fileName, const std::exception_ptr& error) {
    LogDiagnostic("SavedScanRead", fileName + ": " + DescribeException(error));
    try {
        std::rethrow_exception(error);
    } catch (const EOSError& e) {
        return e.Message();
    } catch (const EInOutError& e) {
        return e.Message();
    } catch (const EFOpenError& e) {
        return e.Message();
    } catch (const EReadError& e) {
        // Only the system fails a read; a file that ends early is damaged.
        return e.Message();
    } catch (const EAbort& e) {
        return e.Message();
    } catch (...) {
        // Whatever the format check found: its figures mean nothing to the user (they are in the log).
        return DamagedScanText(fileName);
    }
    return DamagedScanText(fileName);
}

} // namespace bh
