"""What the check scripts share: a command line of one mode and its arguments."""
import sys


def run_mode(modes):
    """Runs the mode that the first argument names, with the others as its
    arguments, prints each problem it returns and then "MODE: ok" or
    "MODE: FAILED", and gives the exit status: 1 when there was a problem."""
    mode, args = sys.argv[1], sys.argv[2:]
    problems = modes[mode](*args)
    for p in problems:
        print(p)
    print(f"{mode}: {'FAILED' if problems else 'ok'}")
    return 1 if problems else 0
