/*
 * Rethrows the stored exception to learn its type; Error must hold one, as std::rethrow_exception
 * requires.
 */
#include "overview/worker_error_text.h"

#include "platform/exceptions.h"

namespace bh {

std::string WorkerErrorText(const std::exception_ptr& Error) {
    try {
        std::rethrow_exception(Error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (...) {
        return DescribeException(Error);
    }
}

} // namespace bh
