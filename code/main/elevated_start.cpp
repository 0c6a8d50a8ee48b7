/*
 * Runs the blocking launch function as unawaited work and hands its result, with the error code it
 * filled in, to the caller's function.
 */
#include "main/elevated_start.h"

namespace bh {

void TElevatedStart::Start(const std::string& fileName, std::vector<std::string> arguments,
                           std::function<void(const TElevatedStartAnswer& answer)> then) {
    fAnswers.Start(
        [launch = fLaunch, fileName,
         arguments = std::move(arguments)]() -> std::optional<TElevatedStartAnswer> {
            TElevatedStartAnswer answer;
            answer.Started = launch(fileName, arguments, answer.Error);
            return answer;
        },
        [then = std::move(then)](const std::optional<TElevatedStartAnswer>& answer) {
            // An empty optional becomes a failed start with ERROR_GEN_FAILURE, so `then` needs no
            // third case.
            then(answer.value_or(TElevatedStartAnswer{.Started = false, .Error = ERROR_GEN_FAILURE}));
        });
}

} // namespace bh
