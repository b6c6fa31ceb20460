exec bash "$(dirname "$0")/../../../end_to_end/large_matrices.sh" AB widths-alternate output
