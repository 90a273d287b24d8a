// The exceptions a Python caller sees, in Python's words: the host's messages name the command
// line's options where a caller of the package passes keyword arguments.
#include "python_host.hpp"

#include <utility>

namespace zpk::python {

namespace {

// The command line's words and the package's, the longer ones first where one holds another.
const std::pair<const char *, const char *> kPythonWords[] = {
    {"--missing skip, previous or nan reads the file", "missing='skip', 'previous' or 'nan' reads the file"},
    {"(--missing skip)", "(missing='skip')"},
    {"--missing ", "missing="},
    {"give --date-format DD/MM/YYYY or --date-format MM/DD/YYYY", "give date_format='DD/MM/YYYY' or date_format='MM/DD/YYYY'"},
    {"give the form with --date-format", "give the form with date_format="},
    {"--date-format reads others", "date_format= reads others"},
    {"--date-format ", "date_format="},
    {"give --decimal-comma yes or --decimal-comma no", "give decimal_comma=True or decimal_comma=False"},
    {"--decimal-comma ", "decimal_comma="},
    {"(--columns Date=NAME names it)", "(columns={'Date': NAME} names it)"},
    {"(--columns Close=NAME names it)", "(columns={'Close': NAME} names it)"},
    {"(e.g. --columns Date=Tag,Close=Kurs)", "(e.g. columns={'Date': 'Tag', 'Close': 'Kurs'})"},
    {"--columns gives", "columns= gives"},
    {"--columns: ", "columns=: "},
    {"--columns ", "columns="},
    {"; zpkhost info MODULE lists a module's functions", "; zpk.load(MODULE).functions lists a module's functions"},
    {"(reinstall zpkhost, or build it again with npm on the PATH)", "(install the package zpk again, built with npm on the PATH)"},
    {"this zpkhost was built without lightweight-charts", "this package zpk was built without lightweight-charts"},
};

}  // namespace

std::string pythonWords(std::string message) {
    for (const auto &[command, python] : kPythonWords) {
        const std::string from(command), to(python);
        for (std::size_t at = message.find(from); at != std::string::npos; at = message.find(from, at + to.size())) {
            message.replace(at, from.size(), to);
        }
    }
    return message;
}

void raiseOSError(const std::string &message) {
    PyErr_SetString(PyExc_OSError, pythonWords(message).c_str());
    throw py::error_already_set();
}

void raiseValueError(const std::string &message) { throw py::value_error(pythonWords(message)); }

void raiseTypeError(const std::string &message) { throw py::type_error(message); }

void raiseCallFailure(const std::string &message, const std::string &errorText) {
    const py::object failure = py::module_::import("zpk").attr("ZpkError");
    PyErr_SetObject(failure.ptr(), failure(pythonWords(message), errorText).ptr());
    throw py::error_already_set();
}

}  // namespace zpk::python
