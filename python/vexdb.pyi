"""Type stubs of vexdb, the database files (.DBF, magic VEXDatabaseFile) for Python."""
import os
from typing import Any, Iterable, Iterator, Literal, Sequence, overload

import pandas

__version__: str

_Path = str | os.PathLike[str]
_Errors = Literal["strict", "keep"]
_Column = str | int

class DamagedFile(ValueError):
    record: int | None
    filename: str

class EncodingError(ValueError):
    record: int
    field: int
    character: str

class Reader(Iterator[list[str]]):
    @property
    def labels(self) -> list[str] | None: ...
    @property
    def records(self) -> int: ...
    @property
    def damage(self) -> list[tuple[int, str]]: ...
    @property
    def closed(self) -> bool: ...
    def __iter__(self) -> Reader: ...
    def __next__(self) -> list[str]: ...
    def close(self) -> None: ...
    def __enter__(self) -> Reader: ...
    def __exit__(self, *args: Any) -> Literal[False]: ...

def open(path: _Path, encoding: str = "cp850", errors: _Errors = "strict") -> Reader: ...
@overload
def read(
    path: _Path,
    encoding: str = "cp850",
    columns: Sequence[_Column] | None = None,
    as_dict: Literal[False] = False,
    errors: _Errors = "strict",
) -> list[list[str]]: ...
@overload
def read(
    path: _Path,
    encoding: str = "cp850",
    columns: Sequence[_Column] | None = None,
    *,
    as_dict: Literal[True],
    errors: _Errors = "strict",
) -> list[dict[str, str]]: ...
def to_pandas(
    path: _Path,
    encoding: str = "cp850",
    columns: Sequence[_Column] | None = None,
    types: bool = False,
    date_format: str | None = None,
    errors: _Errors = "strict",
) -> pandas.DataFrame: ...
def info(path: _Path, types: bool = False, date_format: str | None = None) -> dict[str, Any]: ...
def write(
    path: _Path,
    rows: Iterable[Sequence[str]],
    labels: Sequence[str] | None = None,
    encoding: str = "cp850",
    lossy: bool = False,
) -> int: ...
