String platform() => 'none';
