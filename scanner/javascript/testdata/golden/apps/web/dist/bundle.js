import './should-not-be-scanned';
