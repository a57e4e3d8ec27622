#pragma once

// The outcome of background file-system work: a value or the FileError that prevented it.

#include "FileError.h"

#include <utility>
#include <variant>

template <typename T>
class Result
{
public:
    Result() = default; // an empty value; awaiting helpers need a default
    Result(T value)
        : m_outcome(std::in_place_index<0>, std::move(value))
    {
    }
    Result(FileError error)
        : m_outcome(std::in_place_index<1>, std::move(error))
    {
    }

    bool isOk() const { return m_outcome.index() == 0; }
    const T &value() const { return std::get<0>(m_outcome); }
    T &value() { return std::get<0>(m_outcome); }
    const FileError &error() const { return std::get<1>(m_outcome); }

private:
    std::variant<T, FileError> m_outcome;
};
