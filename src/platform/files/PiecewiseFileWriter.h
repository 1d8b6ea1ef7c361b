#pragma once
// A whole file written a piece at a time.
#include <string>
#include <string_view>

namespace orvane {

// A whole file written a piece at a time and put in place at the end as
// WriteFileAtomic puts a file in place (a temporary file in the same folder,
// then a rename): for a file too large to write in one turn of the event
// loop. Dropped when it is not put in place; a kill leaves a temporary file
// that RemoveInterruptedWrites finds.
class PiecewiseFileWriter {
public:
    explicit PiecewiseFileWriter(const std::string& path);
    ~PiecewiseFileWriter();
    PiecewiseFileWriter(const PiecewiseFileWriter&) = delete;
    PiecewiseFileWriter& operator=(const PiecewiseFileWriter&) = delete;
    // False once anything has failed (the file will not be put in place).
    bool Append(std::string_view bytes);
    // Puts the file in place; false when anything failed.
    bool Finish();

private:
    void drop();

    std::string m_real;       // the path to put the file at
    std::string m_temporary;  // the temporary file's path
    int m_fd = -1;
};

} // namespace orvane
