"""A Python host of the checked conversion job: converts each project given
into a UOM set, one job each, and for the first lists the rows the run
changed, from a backup taken beside it.

    python3 examples/python_host.py UOM_SET_ID PROJECT...

Exit status: 0 when every project was converted, 1 when any was refused or
failed (each is told on its own line).
"""

import pathlib
import sys

import tavrolin


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    set_id, projects = int(argv[1]), argv[2:]

    # The first project with a backup, so that what the run changed can be shown.
    first = pathlib.Path(projects[0])
    backup = first.with_name(first.stem + "-before" + first.suffix)
    try:
        summary = tavrolin.convert_project(first, set_id, backup=backup, on_message=lambda text: None)
    except tavrolin.TavrolinError as error:
        print(f"{first}: {error}")
        return 1
    print(f"{first}: {summary.rows_rewritten} rows rewritten")
    changed = tavrolin.compare_projects(first, backup)
    print(f"{len(changed)} rows differ from {backup}")
    for row in changed[:5]:
        print(f"  FieldID {row.field_id} ({row.uom_type}): {row.other.double_value} {row.other.unit!r}"
              f" -> {row.value.double_value} {row.value.unit!r}")

    # The others, one job each; one refused stops none of the rest.
    failed = 0
    for outcome in tavrolin.convert_projects(projects[1:], set_id, on_message=lambda text: None):
        if outcome.ok:
            print(f"{outcome.project}: {outcome.summary.rows_rewritten} rows rewritten")
        else:
            failed += 1
            print(f"{outcome.project}: {type(outcome.error).__name__}: {outcome.error}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
